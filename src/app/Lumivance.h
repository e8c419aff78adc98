// SPDX-License-Identifier: GPL-3.0-or-later
// The program's windows, made once at start in their order and destroyed
// together at the end.
#pragma once

#include <memory>
#include <string>

namespace lumivance {

class TDesktopServices;
class TIconForm;
class TInformationForm;
class TLotsForm;
class TProgramForm;
class TProposForm;
class TQuickReportImage;
class TViewForm;

struct TLumivanceWindows {
    std::unique_ptr<TProgramForm> ProgramForm;
    std::unique_ptr<TQuickReportImage> QuickReportImage;
    std::unique_ptr<TInformationForm> InformationForm;
    std::unique_ptr<TProposForm> ProposForm;
    std::unique_ptr<TViewForm> ViewForm;
    std::unique_ptr<TIconForm> IconForm;
    std::unique_ptr<TLotsForm> LotsForm;

    TLumivanceWindows();
    ~TLumivanceWindows();
};

// Makes the windows in start-up order, the main window first.
std::unique_ptr<TLumivanceWindows> CreateWindows(TDesktopServices& services, const std::string& programFolder);

}  // namespace lumivance
