// SPDX-License-Identifier: GPL-3.0-or-later
// The one place that knows every graphic kind: registers them with the
// format and clipboard registries in start-up order.
#pragma once

namespace lumivance {

// Appends rows 5 to 37 of the format registry (the four built-in rows are
// there from the start) and the "PCX Image" and "GIF Image" clipboard pairs.
// Calling it again does nothing.
void RegisterPictureKinds();
// Removes what the GIF kind registered, as it does at program end.
void UnregisterPictureKinds();

}  // namespace lumivance
