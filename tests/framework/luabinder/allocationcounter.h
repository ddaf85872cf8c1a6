#pragma once

// Number of native heap allocations made so far through operator new.
long allocationCount();
