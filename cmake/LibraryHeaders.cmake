# Each library exports its own headers only. Code names a header by its
# library's folder ("jet/Table.h"); a library's include folder in the build
# tree holds nothing but a link of that name to the library's source folder,
# so that a header of a layer the target does not link is not found and the
# build fails where the layering is broken.
function(usbkey_library_headers target folder)
  set(root "${CMAKE_BINARY_DIR}/include/${target}")
  set(link "${root}/${folder}")
  get_filename_component(parent "${link}" DIRECTORY)
  file(MAKE_DIRECTORY "${parent}")
  if(IS_SYMLINK "${link}")
    file(READ_SYMLINK "${link}" current)
    if(current STREQUAL CMAKE_CURRENT_SOURCE_DIR)
      target_include_directories(${target} PUBLIC "${root}")
      return()
    endif()
    file(REMOVE "${link}") # a build folder that served another checkout
  endif()
  file(CREATE_LINK "${CMAKE_CURRENT_SOURCE_DIR}" "${link}" SYMBOLIC)
  target_include_directories(${target} PUBLIC "${root}")
endfunction()
