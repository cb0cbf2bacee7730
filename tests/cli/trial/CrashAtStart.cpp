// A new updater that crashes as it starts: a write through a null pointer.
int main()
{
    volatile int* nothing = nullptr;
    *nothing = 1;
    return 0;
}
