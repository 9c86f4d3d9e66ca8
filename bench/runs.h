// The benchmark's runs, each on a fresh run of a subject: steady state
// (start-up, frame rate, CPU, memory, threads, GL, quit latency), event flood
// and soak.
#pragma once

#include "bench.h"

namespace bench {

// Run i of config.runs (of n, for SteadyRun); each adds its figures to b->r
// or counts a failure.
void SteadyRun(Bench *b, int i, int n);
void FloodRun(Bench *b, int i);
void Soak(Bench *b);

} // namespace bench
