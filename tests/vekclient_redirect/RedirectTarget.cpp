// Fixture library: one function exported only by ordinal, one by name (see the .def file).
extern "C" int TargetByOrdinal() { return 1; }
extern "C" int TargetNamed() { return 2; }
