// The inverse pass's rows. The rows of the picture are coded again, taken
// through the levels and back (all that beside the inverse, by producers),
// then unspread one after the other, each written to fp2 as soon as it is
// (by a writer beside it). bmp keeps the undivided rows that the window
// still has to take out: row y in slot y mod window_rows(h, s). A failure
// ends the run; memory that cannot be had throws std::bad_alloc. Internal to
// the passes.
#pragma once

namespace tarvelon::console {

void second_pass();

} // namespace tarvelon::console
