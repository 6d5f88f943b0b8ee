# Makes -DDIR=<directory> anew, empty.
file(REMOVE_RECURSE ${DIR})
file(MAKE_DIRECTORY ${DIR})
