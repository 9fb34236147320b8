package jnifixture;

public class NullDeref {
  static int length(String s) { return s.length(); }

  // Warms length up until it is compiled, then calls it with null: the virtual machine's own
  // SIGSEGV handling must turn the fault into a NullPointerException.
  public static boolean nullPointerArrives() {
    int sum = 0;
    for (int i = 0; i < 200000; ++i) sum += length("abc");
    try {
      sum += length(null);
      return false;
    } catch (NullPointerException e) {
      return sum > 0;
    }
  }
}
