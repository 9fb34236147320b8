find_program(QVO_CCACHE ccache)
find_program(QVO_ENV env)
if(QVO_CCACHE AND QVO_ENV)
  # Precompiled headers are cacheable only with these sloppiness settings (the header's defines
  # and a freshly written .gch would otherwise make every unit a miss); -fpch-preprocess lets
  # ccache's preprocessor mode see which precompiled header a unit used.
  set(QVO_CCACHE_LAUNCHER ${QVO_ENV}
      CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
      ${QVO_CCACHE})
  set(CMAKE_C_COMPILER_LAUNCHER ${QVO_CCACHE_LAUNCHER})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${QVO_CCACHE_LAUNCHER})
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-fpch-preprocess>)
elseif(QVO_CCACHE)
  set(CMAKE_C_COMPILER_LAUNCHER ${QVO_CCACHE})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${QVO_CCACHE})
endif()
