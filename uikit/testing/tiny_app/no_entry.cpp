// A library that is no `app`: it exports no entry.
extern "C" int quillon_not_an_app() { return 0; }
