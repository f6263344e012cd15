# The Debian package, made with `cpack -G DEB` in the build folder. It holds what
# `cmake --install` installs, under /usr, with the programs stripped. The libraries it needs
# come from dpkg-shlibdeps; the wrapper runs Debian's wkhtmltopdf inside bubblewrap.
set(TOMEWRIGHT_PACKAGING_DIR ${CMAKE_CURRENT_LIST_DIR})

# Debian wants a copyright file and a compressed changelog in the package's doc folder.
set(TOMEWRIGHT_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/tomewright)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/packaging/changelog.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
  COMMAND gzip -9nc ${TOMEWRIGHT_PACKAGING_DIR}/changelog > ${CMAKE_BINARY_DIR}/packaging/changelog.gz
  DEPENDS ${TOMEWRIGHT_PACKAGING_DIR}/changelog VERBATIM)
add_custom_target(package-changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
install(FILES ${TOMEWRIGHT_PACKAGING_DIR}/copyright ${CMAKE_BINARY_DIR}/packaging/changelog.gz
        DESTINATION ${TOMEWRIGHT_DOC_DIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tomewright)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Tomewright developers")
set(CPACK_PACKAGE_CONTACT "Tomewright developers <tomewright@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "convert Mobipocket e-books into EPUB books in batches")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The window draws its SVG icons through Qt's SVG icon engine, a plug-in that no library
# links: dpkg-shlibdeps cannot see it.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "wkhtmltopdf, bubblewrap, libqt6svg6")
# dpkg-shlibdeps finds the Qt libraries but not the plug-ins Qt loads at run time: the
# platform plug-ins that show the window.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-qpa-plugins")
# The summary above is the first line; this is the long description below it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION [=[Tomewright turns Mobipocket e-books (.mobi) into reflowable EPUB 3 books
with their images and table of contents, many books at a time, from a
window or from the command line (tomewright-cli).

Each book goes through three tools: the book becomes an HTML page, the page
a PDF (rendered by wkhtmltopdf inside a bubblewrap sandbox, without
JavaScript or network), and the PDF an EPUB. DRM-protected and damaged books
are refused with a clear reason.]=])
include(CPack)
