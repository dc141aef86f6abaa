# `cmake --install`: the program in bin/, the modules in lib/standin/ (the
# program looks there, ../lib/standin from its own folder), the documentation,
# the desktop entry, its icon and the bash completion. Tests, benchmarks and
# the libraries the program is built from are not installed.
install(TARGETS standin RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS tonescope shotkeep LIBRARY DESTINATION ${STANDIN_INSTALL_MODULEDIR})

# The README links docs/ by relative path; the installed copy keeps that layout.
set(STANDIN_INSTALL_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/standin)
install(FILES README.md DESTINATION ${STANDIN_INSTALL_DOCDIR})
install(FILES docs/architecture.md docs/demo-panel.png DESTINATION ${STANDIN_INSTALL_DOCDIR}/docs)

install(FILES packaging/standin.desktop DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/applications)
install(FILES packaging/standin.svg DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/scalable/apps)
install(FILES packaging/standin.bash DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions
  RENAME standin)
