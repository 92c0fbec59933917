#pragma once

// The status an operation context carries once it has cancelled. The engine stages set it and the host's
// own contexts use the same value, so a cancel means one thing on both sides of the library boundary.
inline constexpr int kGeoStatusCancelled = -5;
