# The LZMA SDK's C sources as Debian ships them (lzma-dev), compiled as they
# are: the decoder for the stub, the encoder for the builders. Their warnings
# are not ours to fix, so they are built with warnings off, and single-threaded
# (_7ZIP_ST): the builder packs blocks on every core itself, and one thread per
# stream keeps the output the same on every machine. Nothing in these files
# calls Windows; our code includes their headers with _WIN32 hidden, so that
# the SDK's Types.h does not pull <windows.h> into it.
set(QVP_LZMA_SDK_DIR "/usr/include/lzma" CACHE PATH "Where the LZMA SDK's C sources are (Debian: lzma-dev)")
foreach(source LzmaDec.c LzmaEnc.c LzFind.c)
  if(NOT EXISTS "${QVP_LZMA_SDK_DIR}/${source}")
    message(FATAL_ERROR "${QVP_LZMA_SDK_DIR}/${source} is missing: install lzma-dev (./run deps)")
  endif()
endforeach()

function(qvp_lzma_sdk_library target)
  add_library(${target} STATIC ${ARGN})
  target_compile_definitions(${target} PRIVATE _7ZIP_ST)
  target_compile_options(${target} PRIVATE -w)
  set_target_properties(${target} PROPERTIES LINKER_LANGUAGE C)
  # Our code includes the SDK's headers as system headers: their warnings are not ours either.
  target_include_directories(${target} SYSTEM INTERFACE "${QVP_LZMA_SDK_DIR}")
endfunction()
qvp_lzma_sdk_library(qvp_lzma_decoder "${QVP_LZMA_SDK_DIR}/LzmaDec.c")
# The decoder rides in every setup: its loops are kept rolled up there, which
# saves about 4 KB of the stub for a little unpacking speed.
if(WIN32)
  target_compile_definitions(qvp_lzma_decoder PRIVATE _LZMA_SIZE_OPT)
endif()
qvp_lzma_sdk_library(qvp_lzma_encoder "${QVP_LZMA_SDK_DIR}/LzmaEnc.c" "${QVP_LZMA_SDK_DIR}/LzFind.c")
