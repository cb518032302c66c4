// A program that references nothing: it holds what the libraries it links
// take into every program (mini/CMakeLists.txt), and nothing else.

int main() { return 0; }
