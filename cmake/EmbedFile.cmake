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

# korvath_embed_directory(TARGET NAMESPACE ns NAME table DIRECTORY dir)
# Compiles every file under `dir` into `target` as the table ns::table, a
# std::span of {path, bytes} with paths like "/index.html", so the program
# serves a whole page bundle from memory. The file list is read at configure
# time (re-read when files are added or removed).
function(korvath_embed_directory target)
  cmake_parse_arguments(ARG "" "NAMESPACE;NAME;DIRECTORY" "" ${ARGN})
  set(out_dir ${CMAKE_CURRENT_BINARY_DIR}/embedded)
  set(header ${out_dir}/${ARG_NAME}.h)
  set(source ${out_dir}/${ARG_NAME}.cpp)
  set(manifest ${out_dir}/${ARG_NAME}.files)
  file(GLOB_RECURSE inputs LIST_DIRECTORIES false CONFIGURE_DEPENDS ${ARG_DIRECTORY}/*)
  list(SORT inputs)
  file(WRITE ${manifest} "")
  foreach(path ${inputs})
    file(RELATIVE_PATH relative ${ARG_DIRECTORY} ${path})
    file(APPEND ${manifest} "/${relative}\n${path}\n")
  endforeach()
  add_custom_command(
    OUTPUT ${header} ${source}
    COMMAND ${CMAKE_COMMAND} -DHEADER=${header} -DSOURCE=${source} -DNAMESPACE=${ARG_NAMESPACE}
            -DNAME=${ARG_NAME} -DMANIFEST=${manifest} -P ${CMAKE_SOURCE_DIR}/cmake/WriteEmbeddedDirectory.cmake
    DEPENDS ${inputs} ${manifest} ${CMAKE_SOURCE_DIR}/cmake/WriteEmbeddedDirectory.cmake
    COMMENT "Embedding ${ARG_DIRECTORY} into ${target}"
    VERBATIM)
  target_sources(${target} PRIVATE ${source} ${header})
  target_include_directories(${target} PUBLIC ${out_dir})
endfunction()
