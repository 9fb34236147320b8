package jnifixture;

import java.util.ArrayList;
import java.util.List;

public class Statics {
  public static int counter = 7;
  public static String name = "statics";
  public double ratio = 1.5;

  public static int twice(int x) { return 2 * x; }
  public static void fail() { throw new IllegalStateException("static failure"); }
  public static List<String> list() {
    List<String> l = new ArrayList<>();
    l.add("a");
    return l;
  }
  public static String nothing() { return null; }
  public long next(long a) { return a + 1; }
}
