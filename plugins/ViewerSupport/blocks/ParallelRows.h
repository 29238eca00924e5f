#pragma once
// Pixel loops over large pictures split into bands of rows: one core cannot
// keep up with the copy of a file from the page cache.

#include <cstdint>
#include <functional>

// Bands worth the hand-over for a picture of `rows` rows and `pixels` pixels:
// one per 2 million pixels, at most one per core or row and eight in all.
int RowBandsFor(int rows, int64_t pixels);

// Calls work(band, firstRow, rows) once for each of `bands` bands of the `rows`
// rows, on the calling thread and the viewer pool of the plug-in core (which
// the host waits for before unloading a package), and returns when all
// are done. The calling thread takes bands as well, so this never waits on a
// busy pool (nor deadlocks when called from a pool thread).
void ForRowBands(int rows, int bands, const std::function<void(int, int, int)> &work);
