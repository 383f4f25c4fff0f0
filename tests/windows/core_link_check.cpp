// Linked with the whole core; it has nothing to run.
int main()
{
    return 0;
}
