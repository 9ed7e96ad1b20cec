// What a new keeper.conf holds: the format in brief and, commented out, a
// complete example. Windows line ends, so that any editor shows it as lines.
#pragma once

namespace tray {

inline constexpr char kSettingsTemplate[] =
    u8"# The dosebridge keeper's options: one \"name = value\" a line, the names\r\n"
    u8"# those of dosebridge-keeper.exe's long options (--help lists them) without\r\n"
    u8"# their dashes. A # at the start of a line or after a blank starts a comment.\r\n"
    u8"# Save the file and dosebridge restarts the keeper; a line that it cannot use\r\n"
    u8"# is named in the tray icon's tooltip.\r\n"
    u8"#\r\n"
    u8"# An example: remove the \"# \" before a line to use it.\r\n"
    u8"#\r\n"
    u8"# The dosimeter's numbers are μSv/h.\r\n"
    u8"# unit = μSv/h\r\n"
    u8"# Alert above 0.5 μSv/h; near it, start above 0.55 and end at or below 0.45.\r\n"
    u8"# alert-above = 0.5\r\n"
    u8"# alert-hysteresis = 0.05\r\n"
    u8"# Home Assistant through its Mosquitto add-on; the password is the file's first line.\r\n"
    u8"# mqtt = mqtt://dosebridge@homeassistant.local\r\n"
    u8"# mqtt-password-file = C:\\Users\\ann\\AppData\\Roaming\\dosebridge\\mqtt-password\r\n";

}  // namespace tray
