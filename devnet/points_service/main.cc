// Placeholder until the stand-in points service lands.
int main() { return 0; }
