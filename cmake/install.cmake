# What `cmake --install` puts under the prefix, the Debian package CPack makes of it, and the
# tests that check both and the manual pages.
include(GNUInstallDirs)

install(TARGETS vornak vornak-answers slmail RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Manual pages go in compressed, as Debian keeps them; -n leaves the name and time out, so the
# package is the same for the same sources.
find_program(VORNAK_GZIP gzip REQUIRED)
set(vornak_man_pages vornak.1 slmail.1 vornak-answers.1)
set(vornak_man_outputs "")
foreach(page ${vornak_man_pages})
  set(output ${PROJECT_BINARY_DIR}/man/${page}.gz)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/docs/${page} ${PROJECT_BINARY_DIR}/man/${page}
    COMMAND ${VORNAK_GZIP} -9nf ${PROJECT_BINARY_DIR}/man/${page}
    DEPENDS ${PROJECT_SOURCE_DIR}/docs/${page}
    VERBATIM)
  list(APPEND vornak_man_outputs ${output})
endforeach()
add_custom_target(vornak_man_pages ALL DEPENDS ${vornak_man_outputs})
install(FILES ${vornak_man_outputs} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

install(DIRECTORY samples/door/ DESTINATION ${CMAKE_INSTALL_DATADIR}/vornak/samples)
install(FILES README.md docs/running-as-a-door.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(VORNAK_PACKAGE_CONTACT "Vornak developers <vornak@localhost>"
    CACHE STRING "The maintainer named in the Debian package")
set(CPACK_PACKAGE_NAME vornak)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${VORNAK_PACKAGE_CONTACT})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "new-user door for bulletin board systems")
set(CPACK_PACKAGE_DESCRIPTION [=[
Vornak interviews a bulletin board's new callers: it asks the SysOp's
questions, logs the answers and mails the SysOp a notice. With slmail, its
mail tool for Linux, and vornak-answers, which lists the answers and exports
them as CSV or JSON Lines.]=])
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "default-mta | mail-transport-agent")
include(CPack)

if(VORNAK_TESTING)
  add_test(NAME manual_pages COMMAND sh ${PROJECT_SOURCE_DIR}/tests/manpage_test.sh
                                        ${PROJECT_SOURCE_DIR}/docs)
  add_test(NAME install_and_package
           COMMAND sh ${PROJECT_SOURCE_DIR}/tests/install_test.sh ${PROJECT_BINARY_DIR}
                   ${CMAKE_COMMAND} ${CMAKE_CPACK_COMMAND})
  set_tests_properties(manual_pages install_and_package PROPERTIES TIMEOUT 120 SKIP_RETURN_CODE 77)
  # A build of its own from the sources, so it gets far more time than the others.
  add_test(NAME sysop_build COMMAND sh ${PROJECT_SOURCE_DIR}/tests/sysop_build_test.sh
                                       ${PROJECT_SOURCE_DIR} ${CMAKE_COMMAND})
  set_tests_properties(sysop_build PROPERTIES TIMEOUT 1200)
endif()
