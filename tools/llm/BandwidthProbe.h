#pragma once

// Memory read bandwidth in GB/s reached by `threads` threads summing a buffer far larger than
// the caches (best of a few passes): the ceiling for a decoder that streams its weights.
double measureReadBandwidth(int threads);
