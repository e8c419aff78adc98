// SPDX-License-Identifier: GPL-3.0-or-later
// The one place that knows every graphic kind: registers them with the
// format and clipboard registries in start-up order.
#pragma once

namespace lumivance {

// Appends every codec's extensions to the format registry, after the
// built-in kinds the picture model registers itself, and the "PCX Image" and
// "GIF Image" clipboard pairs. The order is the one file dialogs list.
// Calling it again does nothing.
void RegisterPictureKinds();
// Removes what the GIF kind registered, as it does at program end.
void UnregisterPictureKinds();

}  // namespace lumivance
