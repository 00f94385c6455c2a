// The picture scaler's code: stb ships it in its header, compiled once here (Debian's libstb is Linux-only).
#define STB_IMAGE_RESIZE_IMPLEMENTATION
#include <stb_image_resize.h>
