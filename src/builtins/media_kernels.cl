// The kernels behind clCreateProgramWithBuiltInKernels. <CL/cl_ext_zorva.h> says what they compute; the runtime finds
// their arguments by name and sets the hidden ones, which come last.

#include "motion_estimation.clh"

#if KOV_FAMILY >= 11
#include "image_filters.clh"
#include "image_reductions.clh"
#endif
