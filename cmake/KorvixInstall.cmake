# What the install step copies, in three components that scripts/install.sh installs,
# each under its own prefix:
#   engine - the Cadenzo engine and the instrument library in lib/, the data folder in
#            data/ (prefix: the base folder)
#   vst3   - the bundle korvix-MD.vst3 (prefix: the VST 3 folder)
#   clap   - the module korvix-MD.clap (prefix: the CLAP folder)
# The engine loads the instrument library from its own folder, so both go to lib/.
install(TARGETS cadenzo ZelvaneMDEmu LIBRARY DESTINATION lib COMPONENT engine)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/data/ DESTINATION data COMPONENT engine OPTIONAL)
install(DIRECTORY ${KORVIX_VST3_BUNDLE} DESTINATION . COMPONENT vst3 USE_SOURCE_PERMISSIONS)
install(TARGETS korvix_md_clap LIBRARY DESTINATION . COMPONENT clap)
