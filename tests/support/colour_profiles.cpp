/*
 * Builds a CMYK profile in memory by sampling an ink formula into a lookup table, then returns its
 * serialised bytes.
 */
#include "support/colour_profiles.h"

#include <lcms2.h>

namespace mosaiko::test {

namespace {

// Little CMS calls this for each grid node. Full cyan alone arrives as in[0] = 65535, becomes ink
// {0, 1, 0, 0} and so RGB (1, 0, 1), magenta.
int swapped_inks(const cmsUInt16Number in[], cmsUInt16Number out[], void* to_lab) {
    const double ink[4] = {in[1] / 65535.0, in[0] / 65535.0, in[2] / 65535.0, in[3] / 65535.0};
    double rgb[3];
    for (int c = 0; c < 3; ++c) rgb[c] = (1 - ink[c]) * (1 - ink[3]);
    cmsCIELab lab;
    cmsDoTransform(to_lab, rgb, &lab, 1);
    // The version 2 Lab encoding has to match the profile version set below.
    cmsFloat2LabEncodedV2(out, &lab);
    return 1;
}

}  // namespace

std::vector<std::uint8_t> swapped_ink_cmyk_profile() {
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    cmsHTRANSFORM to_lab = cmsCreateTransform(srgb, TYPE_RGB_DBL, lab, TYPE_Lab_DBL, INTENT_PERCEPTUAL, 0);
    cmsHPROFILE profile = cmsCreateProfilePlaceholder(nullptr);
    cmsSetProfileVersion(profile, 2.1);
    cmsSetDeviceClass(profile, cmsSigOutputClass);
    cmsSetColorSpace(profile, cmsSigCmykData);
    cmsSetPCS(profile, cmsSigLabData);
    cmsPipeline* table = cmsPipelineAlloc(nullptr, 4, 3);
    cmsStage* grid = cmsStageAllocCLut16bit(nullptr, 9, 4, 3, nullptr);
    // The transform is handed over as the callback's cargo, so it must live until sampling ends.
    cmsStageSampleCLut16bit(grid, swapped_inks, to_lab, 0);
    // The pipeline owns the grid from here, and freeing the pipeline frees it too.
    cmsPipelineInsertStage(table, cmsAT_BEGIN, grid);
    cmsWriteTag(profile, cmsSigAToB0Tag, table);
    cmsPipelineFree(table);
    cmsDeleteTransform(to_lab);
    cmsCloseProfile(lab);
    cmsCloseProfile(srgb);
    cmsUInt32Number size = 0;
    // With no buffer this call only reports the size; the second one writes the bytes.
    cmsSaveProfileToMem(profile, nullptr, &size);
    std::vector<std::uint8_t> bytes(size);
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    return bytes;
}

}  // namespace mosaiko::test
