package jnifixture;

import java.util.List;
import java.util.Map;

public class Members<T> {
  public int count;
  public static String label = "members";
  public List<String> names;
  public T item;

  public Members() {}
  public Members(int count, String label) { this.count = count; }

  public int add(int a, int b) { return a + b; }
  public static String echo(String text) { return text; }
  public Map<String, ? extends Number> weights() { return null; }
  private void hidden() {}
}
