// Stands in for a VekDwh that cannot start (a missing library, a crash at start): it ends at once,
// before it could announce itself.
int main()
{
    return 1;
}
