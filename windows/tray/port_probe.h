// Whether another program holds a local port: the tray asks when one of its
// programs exits, to name the cause plainly, and while it waits for the port.
#pragma once

namespace tray {

// True when nothing listens on the port on this computer's own addresses.
bool PortIsFree(unsigned short port);

}  // namespace tray
