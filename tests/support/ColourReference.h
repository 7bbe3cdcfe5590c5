#pragma once
// Pictures with real colour profiles, and their sRGB colours as Pillow's
// ImageCms (lcms2) gives them: the reference for the program's conversions.
#include <cstdint>
#include <string>
#include <vector>

enum class TestProfile { AdobeRgb, DisplayP3 };

// Writes the profile (as Qt builds it) into the folder and returns its path.
std::string WriteTestProfile(const std::string& folder, TestProfile profile);
// The CMYK printing profile of the system's ghostscript data (not the
// program's standard one), for pictures that carry their own CMYK profile.
std::string OtherCmykProfilePath();
// The standard CMYK profile that the program uses for CMYK without a profile.
std::string StandardCmykProfilePath();
// A grey profile of the system's ghostscript data whose tone curve is not sRGB's.
std::string GreyProfilePath();

// A photo-like picture of kColourPictureWidth x kColourPictureHeight in "RGB",
// "CMYK" or "L" (grey), in the format of the name's extension, with the profile file
// embedded ("" for none). Throws when Pillow fails.
constexpr int kColourPictureWidth = 64;
constexpr int kColourPictureHeight = 48;
void MakeColourPicture(const std::string& path, const std::string& profilePath, const std::string& mode);
// An 8 x 8 PNG of grey 128 with the chunk (its name, its data in hexadecimal).
void MakePngWithChunk(const std::string& path, const std::string& chunk, const std::string& hexData);
// The file's pixels converted from the profile file ("" for the file's own)
// to sRGB, perceptual with black-point compensation: R, G, B bytes by rows.
std::vector<std::uint8_t> SrgbReference(const std::string& path, const std::string& profilePath = "");

// The greatest difference of one channel between two R, G, B byte pictures of the same size.
int MaxChannelDifference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b);
