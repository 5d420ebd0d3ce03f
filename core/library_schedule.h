// The schedule of the library frame's picture work: the passes over a plan's
// buffers that run the stages of the algorithm (core/library_pipeline.h), in
// order, one pass a stage.
#pragma once

#include <span>

#include "core/library_pipeline.h"

struct LibraryPass {
    const char* name;
    LibraryStage stage;
    void (*run)(LibraryRun& run);
};

// Every pass, in the order they run.
std::span<const LibraryPass> library_schedule();
