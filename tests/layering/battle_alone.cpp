// Linked only by the layering test, with every object of the battle library:
// the link fails if one of them needs a symbol of a library above it.
int main() { return 0; }
