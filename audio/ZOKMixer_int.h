// Test hooks of the mixer: which processor-specific inner loops mix channels at another rate or fading.
#pragma once

namespace ZOKMixerPaths {

/**
 * Limits the rate and fade kernels to path (0 plain, 1 SSE2, 2 AVX2, 3 AVX-512, where the processor and the build have
 * them) or below; negative restores the best. Every path gives the same samples. \returns the path now used
 */
int SetFxPath(int path);

}  // namespace ZOKMixerPaths
