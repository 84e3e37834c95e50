// The check programs of cmake/layers.cmake: each links one folder's library
// whole, so that a call from it to a folder it does not link is an
// unresolved symbol. It is never run.
int main() { return 0; }
