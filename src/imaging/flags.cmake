# Per-source flags for the vectorised resampler kernels. Only the AVX2 and AVX-512 kernels get those;
# the rest of the engine stays on the x86-64 baseline and picks the kernel at run time. No -mfma:
# the resampler's sums must not be contracted.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64|amd64")
  set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/imaging/resampling/resample_avx2.cpp
    PROPERTIES COMPILE_OPTIONS "-mavx2")
  set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/imaging/resampling/resample_avx512.cpp
    PROPERTIES COMPILE_OPTIONS "-mavx512f")
endif()
