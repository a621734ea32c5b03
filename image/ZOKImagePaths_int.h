// Test hooks of the image module: choose which of the processor-specific inner loops run.
#pragma once

namespace ZOK {
/** Limits keyed blits to path (0 plain, 1 SSE2, 2 AVX-512) or below; negative restores the best. \returns it. */
int SetBlitPath(int path);
/** 24-bit fills with AVX2 stores (1, where the processor has them) or plain ones (0); negative: best. */
int SetFillPath(int path);
}  // namespace ZOK
