// Sanitizer defaults shared by the fuzz targets. With the block pools, nodes
// live outside the memory the leak checker scans, so a heap block that only
// a node holds (a long number or text) looks lost to it: the pooled build
// leaves leak finding to the heap build, which sees every block.
#pragma once

#ifndef QUORVEL_HEAP_BLOCKS
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }
#endif
