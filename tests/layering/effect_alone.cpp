// Linked only by the layering test, with every object of the effect
// framework's library: the link fails if one of them needs a symbol of the
// catalogue, the skill effects or a library above them.
int main() { return 0; }
