// A new updater that needs a library from updater-lib/ beside it: without that library
// the system's loader refuses to start it.
int TrialNeeded();

int main()
{
    return TrialNeeded();
}
