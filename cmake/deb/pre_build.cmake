# Run by cpack when the files are in its staging folder, before the Debian
# package is made of them: adds the copyright file and the changelog that a
# Debian package carries (and, for static programs, lintian's note that they
# are static on purpose), and compresses the manual page as Debian's do.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
set(root ${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX})
set(doc ${root}/share/doc/${CPACK_PACKAGE_NAME})
file(MAKE_DIRECTORY ${doc})
file(COPY ${CPACK_YULDEN_DEB_DIR}/copyright DESTINATION ${doc}
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
configure_file(${CPACK_YULDEN_DEB_DIR}/changelog.in ${doc}/changelog @ONLY)
if(NOT CPACK_DEBIAN_PACKAGE_SHLIBDEPS)
  set(overrides ${root}/share/lintian/overrides)
  file(MAKE_DIRECTORY ${overrides})
  configure_file(${CPACK_YULDEN_DEB_DIR}/lintian-overrides ${overrides}/${CPACK_PACKAGE_NAME} COPYONLY)
  file(CHMOD ${overrides}/${CPACK_PACKAGE_NAME} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endif()
# gzip -9n: no name or time stamp inside, so the same files make the same
# package.
foreach(file ${doc}/changelog ${root}/share/man/man1/yulden.1)
  execute_process(COMMAND gzip -9nf ${file} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip ${file} failed")
  endif()
  file(CHMOD ${file}.gz PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endforeach()
