package jnifixture;

// A generic class without a generic member.
public class Plain<T> {
  public int n = 4;
  public int twice() { return 2 * n; }
}
