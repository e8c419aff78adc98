// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/Lumivance.h"

#include "app/Programme.h"
#include "windows/Icones.h"
#include "windows/ImpressionImage.h"
#include "windows/Informations.h"
#include "windows/Lots.h"
#include "windows/Propos.h"
#include "windows/Zooms.h"

namespace lumivance {

// Builds the main window, then the side windows that are given a pointer to it, and links them
// once they exist. The links are plain pointers: TLumivanceWindows alone owns the windows, and its
// destructor releases them in reverse order of creation, so no side window outlives the main one.
TLumivanceWindows::TLumivanceWindows() = default;

TLumivanceWindows::~TLumivanceWindows() {
    // Side windows first: the main window's help component closes the help last.
    LotsForm.reset();
    IconForm.reset();
    ViewForm.reset();
    ProposForm.reset();
    InformationForm.reset();
    QuickReportImage.reset();
    ProgramForm.reset();
}

std::unique_ptr<TLumivanceWindows> CreateWindows(TDesktopServices& services, const std::string& programFolder) {
    auto w = std::make_unique<TLumivanceWindows>();
    w->ProgramForm = std::make_unique<TProgramForm>(services, programFolder);
    w->QuickReportImage = std::make_unique<TQuickReportImage>(services);
    w->InformationForm = std::make_unique<TInformationForm>(services, w->ProgramForm.get());
    w->ProposForm = std::make_unique<TProposForm>(services, w->ProgramForm.get());
    w->ViewForm = std::make_unique<TViewForm>(services, w->ProgramForm.get());
    w->IconForm = std::make_unique<TIconForm>(services, w->ProgramForm.get());
    w->LotsForm = std::make_unique<TLotsForm>(services, w->ProgramForm.get());
    TProgramForm* form = w->ProgramForm.get();
    // Both callbacks hold the raw main window pointer; this works because IconForm is reset before
    // ProgramForm.
    w->IconForm->ProcessedPicture = [form] { return &form->Image1.Picture(); };
    w->IconForm->LastChosenFile = [form] { return form->LastChosenFile(); };
    // Comes last because the main window receives plain pointers to windows that must already
    // exist.
    w->ProgramForm->SetSideWindows(TSideWindows{w->QuickReportImage.get(), w->InformationForm.get(),
                                                w->ProposForm.get(), w->ViewForm.get(), w->IconForm.get(), w->LotsForm.get()});
    return w;
}

}  // namespace lumivance
