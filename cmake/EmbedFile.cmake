# korvath_embed_files(TARGET NAMESPACE ns FILES name=path ...)
# Compiles files into `target` as std::string_view constants ns::name, so the
# program carries its own copies of configuration files.
function(korvath_embed_files target)
  cmake_parse_arguments(ARG "" "NAMESPACE" "FILES" ${ARGN})
  set(out_dir ${CMAKE_CURRENT_BINARY_DIR}/embedded)
  set(header ${out_dir}/${target}_embedded.h)
  set(source ${out_dir}/${target}_embedded.cpp)
  set(inputs)
  set(pairs)
  foreach(entry ${ARG_FILES})
    string(REPLACE "=" ";" parts ${entry})
    list(GET parts 0 name)
    list(GET parts 1 path)
    list(APPEND inputs ${path})
    list(APPEND pairs "${name}=${path}")
  endforeach()
  list(JOIN pairs "|" joined_pairs)
  add_custom_command(
    OUTPUT ${header} ${source}
    COMMAND ${CMAKE_COMMAND} -DHEADER=${header} -DSOURCE=${source} -DNAMESPACE=${ARG_NAMESPACE}
            "-DPAIRS=${joined_pairs}" -P ${CMAKE_SOURCE_DIR}/cmake/WriteEmbedded.cmake
    DEPENDS ${inputs} ${CMAKE_SOURCE_DIR}/cmake/WriteEmbedded.cmake
    COMMENT "Embedding files into ${target}"
    VERBATIM)
  target_sources(${target} PRIVATE ${source} ${header})
  target_include_directories(${target} PUBLIC ${out_dir})
endfunction()
