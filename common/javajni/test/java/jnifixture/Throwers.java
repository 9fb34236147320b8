package jnifixture;

public class Throwers {
  public static class Checked extends Exception {
    public Checked(String m) { super(m); }
  }

  // No stack frames are recorded for it.
  public static class Frameless extends Exception {
    public Frameless(String m) { super(m, null, false, false); }
  }

  public static void throwChecked() throws Checked { throw new Checked("checked"); }
  public static void throwRuntime() { throw new IllegalArgumentException("runtime"); }
  public static void throwError() { throw new AssertionError("error"); }

  public static Throwable frameless() { return new Frameless("no frames"); }

  // Two frames, with a cause of one frame.
  public static Throwable twoFramesWithCause() {
    Exception cause = new Exception("cause");
    cause.setStackTrace(new StackTraceElement[] {new StackTraceElement("c.C", "m", "C.java", 3)});
    Exception top = new RuntimeException("top", cause);
    top.setStackTrace(new StackTraceElement[] {
        new StackTraceElement("a.A", "f", "A.java", 1), new StackTraceElement("b.B", "g", "B.java", 2)});
    return top;
  }

  // a -> b -> a
  public static Throwable causeCycle() {
    Exception a = new Exception("a");
    Exception b = new Exception("b");
    a.initCause(b);
    b.initCause(a);
    return a;
  }
}
