// Turning an image into the bytes glTexImage2D takes: the format table and power-of-two padding, without GL.
#pragma once

class ZOKImage;

namespace Z3DPrep {

/** What to upload; buffer, when set, is a temporary the caller frees with delete[]. */
struct Upload {
    const unsigned char* pixels = nullptr;
    unsigned char* buffer = nullptr;
    unsigned int width = 0;
    unsigned int height = 0;
    int format = 0;  ///< GL_RGB, GL_RGBA, GL_ALPHA, GL_LUMINANCE or GL_LUMINANCE_ALPHA
};

/** Test hook: 0 runs the plain loops, any other value the best the processor has. \returns the path chosen. */
int SetPath(int path);

/** The smallest power of two at or above n (1 for 0 and 1), in 64 bits so that no size overflows. */
unsigned long long PowerOfTwo(unsigned long long n);

/**
 * Pads image to powers of two and converts it for format (0, GL_RGB or GL_RGBA: by depth; GL_ALPHA, GL_LUMINANCE,
 * GL_LUMINANCE_ALPHA: from 8-bit pixels), logging the resize warning and every refusal with the TexMgr tag.
 * With inPlace the image itself may be padded and converted (it then holds the upload bytes); otherwise it
 * never changes. \returns false, with up empty, when the image cannot be uploaded.
 */
bool Prepare(ZOKImage& image, bool inPlace, unsigned int format, Upload& up);

}  // namespace Z3DPrep
