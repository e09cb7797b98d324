// Linked with one engine library as a whole archive: the build fails when that library
// leaves a symbol for a higher layer to define.
int main() {
    return 0;
}
