// A program that carries the version record exactly as ondivar does, for the tests
// that read it back from a program file and from altered copies of one.
int main() { return 0; }
