# ondivar_embed_version(<target>): puts the version record (version_record.h) into the
# target's program file, in a section of its own. The file version is the project's
# version, the product version ONDIVAR_PRODUCT_VERSION, both as four numbers.
function(ondivar_embed_version target)
  foreach(kind FILE PRODUCT)
    if(kind STREQUAL FILE)
      set(text "${PROJECT_VERSION}")
    else()
      set(text "${ONDIVAR_PRODUCT_VERSION}")
    endif()
    if(NOT text MATCHES "^[0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+$")
      message(FATAL_ERROR "ondivar_embed_version: \"${text}\" is not a version of four numbers")
    endif()
    string(REPLACE "." ", " numbers "${text}")
    set(ONDIVAR_${kind}_VERSION_NUMBERS "${numbers}")
  endforeach()
  set(ONDIVAR_FILE_VERSION "${PROJECT_VERSION}")
  set(ONDIVAR_PRODUCT_VERSION_TEXT "${ONDIVAR_PRODUCT_VERSION}")
  set(ONDIVAR_VERSION_TARGET "${target}")
  set(source "${CMAKE_CURRENT_BINARY_DIR}/${target}_version_record.cpp")
  configure_file("${PROJECT_SOURCE_DIR}/platform/version_record.cpp.in" "${source}" @ONLY)
  # In the program's own sources, not a library, so that the linker always keeps it.
  target_sources(${target} PRIVATE "${source}")
endfunction()
