// What the workstation report says of the secure session with the station, when the console
// has an identity (KESTRO_IDENTITY): a line in the results window, and a window of its own,
// in the style of the console's error windows, when the station showed a changed key.
#pragma once

namespace console {

// True when the console speaks to stations in sessions.
bool session_report_wanted();
// The results window's row 7, "          Session: " and how the station was asked.
void write_session_row();
// When the station asked showed another key than the one known for it: the window with both
// fingerprints, until a key is pressed. Shown once per report.
void warn_of_changed_key();
// Forgets that the warning was shown (a new report begins).
void new_session_report();

}  // namespace console
