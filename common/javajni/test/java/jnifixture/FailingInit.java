package jnifixture;

// Its static initialiser throws: the first method look-up fails with ExceptionInInitializerError.
public class FailingInit {
  static final int VALUE = fail();
  static int fail() { throw new IllegalStateException("init"); }
  public static int value() { return VALUE; }
}
