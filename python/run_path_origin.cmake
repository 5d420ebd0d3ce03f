# Sets the run path of the built module MODULE to $ORIGIN: the wheel's module
# finds libzuvaimg in its own folder, and nowhere else.
file(RPATH_SET FILE "${MODULE}" NEW_RPATH "$ORIGIN")
